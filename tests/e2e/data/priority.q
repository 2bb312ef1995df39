E<> P.viaA
E<> P.viaA && x <= 2
E<> P.viaB
A[] P.viaA imply x > 2
P.start --> P.viaB
E[] P.start
