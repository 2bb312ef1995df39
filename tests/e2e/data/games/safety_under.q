strategy S = control: A[] not P.bad
E<> P.bad under S
E<> P.safe under S
A[] not P.bad under S
