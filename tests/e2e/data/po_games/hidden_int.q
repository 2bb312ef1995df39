control: A[] not P.bad
{ P.mid, v == 1 } control: A[] not P.bad
{ P.mid } control: A[] not P.bad
control: A[ not P.bad W P.goal ]
{ P.mid, v == 1 } control: A[ not P.bad W P.goal ]
{ P.mid } control: A[ not P.bad W P.goal ]
