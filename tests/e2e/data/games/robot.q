control_t*: A<> Robot.goal
control_t*(3, 0): A<> Robot.goal
control_t*(2, 0): A<> Robot.goal
control: A<> Robot.goal
