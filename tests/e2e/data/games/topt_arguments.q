control_t*(10, 0.5): A<> P.goal
control_t*(10, -0.5): A<> P.goal
control_t*(10, x > 1): A<> P.goal
control_t*(3, 0): A<> P.goal
