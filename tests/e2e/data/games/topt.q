control_t*: A<> P.goal
control_t*(3, 0): A<> P.goal
control_t*(2, 0): A<> P.goal
control_t*(0): A[ not P.bad U P.goal ]
control_t*(10, 1): A<> P.goal
