control: A<> P.goal
E<> P.goal
