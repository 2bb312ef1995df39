control: A<> P.goal
control: A<> P.goal
E<> P.goal
