strategy T = control_t*: A<> P.goal
A<> P.goal under T
A[] (P.mid2 imply x <= 5) under T
A[] (P.start imply x <= 5) under T
E<> P.mid2 under T
strategy U = control: A<> P.goal
A<> P.goal under U
A[] (P.mid2 imply x <= 5) under U
