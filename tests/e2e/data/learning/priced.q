strategy cheap = minE(cost) [<=10] {P.location} -> {x} : <> P.goal
Pr[<=10](<> P.goal && cost == 1) under cheap
strategy quick = minE(x) [<=10] : <> P.goal
Pr[<=10](<> P.goal && cost == 5) under quick
strategy dear = maxE(cost) [<=10] : <> P.goal
Pr[<=10](<> P.goal && cost == 5) under dear
