control: A<> P.goal
E<> control: A<> P.goal
control: A[] not P.bad
E<> control: A[] not P.bad
E<> control: A[ not P.bad U P.goal ]
