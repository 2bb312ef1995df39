control: A<> P.goal
{ P.mid, x >= 2 } control: A<> P.goal
{ P.mid } control: A<> P.goal
control: A[] not P.bad
{ P.mid, x >= 2 } control: A[] not P.bad
{ P.mid } control: A[] not P.bad
{ P.mid, x >= 2 } control: A[ not P.bad U P.goal ]
{ P.mid } control: A[ not P.bad U P.goal ]
{ P.mid, x >= 2 } control: A[ not P.bad W P.goal ]
{ P.mid } control: A[ not P.bad W P.goal ]
