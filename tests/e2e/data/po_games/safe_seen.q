{ P.start, P.safe, x >= 5 } control: A[] not P.bad
{ P.start, P.safe, x >= 5 } control: A[ not P.bad W P.safe ]
