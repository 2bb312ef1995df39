E<> P.b

A[] x ==
E<> P.nowhere
