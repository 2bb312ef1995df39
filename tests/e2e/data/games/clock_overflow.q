control: A[] A<> P.b
{ P.a } control: A<> P.goal
E<> P.goal
