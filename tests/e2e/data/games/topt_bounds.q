control_t*(268435456, 0): A<> P.goal
control_t*(536870911, 1): A<> P.goal
control_t*(2147483647, 1): A<> P.goal
control_t*(10, -2147483647): A<> P.goal
control_t*(3, 0): A<> P.goal
