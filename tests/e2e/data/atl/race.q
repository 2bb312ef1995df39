<<red>> [] !P.bad
[[blue]] [] !P.bad
<<blue>> <> P.bad
<<red>> <> P.goal
<<blue>> <> P.goal
<<red>> [ !P.bad U P.safe ]
<<blue>> [ !P.safe U P.bad ]
<<red>> X P.safe
<<blue>> X P.goal
[[red]] X P.bad
<<red,blue>> X !<<red>> <> P.goal
<<red>> <> !<<red>> <> P.goal
