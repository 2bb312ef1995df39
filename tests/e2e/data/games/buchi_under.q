strategy B = control: A[] A<> P.b
E<> P.trap under B
A[] not P.trap under B
A<> P.b under B
P.a --> P.b under B
E<> P.a && x > 2 under B
