control: A<> P.goal
{ P.start } control: A<> P.goal
{ x >= 2 } control: A<> P.goal
