<<red>> <> P.goal
[[blue]] <> P.goal
<<red>> <> P.w
<<blue>> <> P.w
x @ <<red>> <> (P.goal && x <= 2)
x @ <<red>> <> (P.goal && x < 1)
x @ [[red]] <> (P.goal && x < 2)
<<red>> [ P.s0 U P.goal ]
<<red>> [] (P.s0 || P.goal)
<<blue>> X P.goal
