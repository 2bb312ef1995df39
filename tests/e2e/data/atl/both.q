<<red>> <> P.goal
<<blue>> <> P.goal
<<red,blue>> <> P.goal
<<>> <> P.goal
[[red]] <> P.goal
[[red,blue]] <> P.goal
