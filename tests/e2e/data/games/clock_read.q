control_t*: A<> P.goal
E<> control: A<> P.goal
