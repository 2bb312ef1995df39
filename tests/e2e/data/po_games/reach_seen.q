{ P.start, P.goal, x >= 1, x >= 2, x >= 3 } control: A<> P.goal
{ P.start, P.goal, x >= 1, x >= 2, x >= 3 } control: A[ not P.bad U P.goal ]
