strategy w = minE(cost) [<=10] {C.location} -> {x} : <> (C.b && x >= 1 && x <= 1.5) || C.g
Pr[<=10](<> C.b) under w
strategy v = minE(cost) [<=10] {C.location} -> {x} : <> C.g || (x <= 1.5 && x >= 1 && C.b)
Pr[<=10](<> C.b) under v
