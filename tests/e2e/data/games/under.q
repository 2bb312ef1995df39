strategy S = control: A<> P.goal
E<> P.bad under S
E<> P.goal under S
A[] not P.bad under S
