/* Satisfied: the controller can force the goal. */
control: A<> Robot.goal

/* Satisfied, with the optimal time 4 printed as "Optimal time: 4.". */
control_t*: A<> Robot.goal

/* Satisfied within the bound 4 (offset 0), with the time 4. */
control_t*(4, 0): A<> Robot.goal

/* NOT satisfied: no strategy wins by time 3 against every push. */
control_t*(3, 0): A<> Robot.goal

/* Satisfied with the time 5: the single argument is an offset, a clock-free
   expression added to the time of every state; here the constant 1. */
control_t*(1): A<> Robot.goal
