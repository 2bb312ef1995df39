sat: Chart
E<> A.s1
A[] not deadlock
sat: Chart
