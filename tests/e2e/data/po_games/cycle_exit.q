control: A<> P.goal
{ P.start } control: A<> P.goal
{ P.start, v == 1 } control: A<> P.goal
