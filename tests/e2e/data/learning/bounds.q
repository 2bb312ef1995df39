strategy c = minE(cost) [#<=3] : <> P.goal
Pr[<=10](<> P.goal && cost == 1) under c
strategy d = minE(cost) [#<=1] : <> P.goal
strategy c = minE(cost) [x<=10] : <> P.goal
Pr[<=10](<> P.goal && cost == 1) under c
strategy q = minE(x) [x<=10] {P.location} -> {} : <> P.goal
Pr[<=10](<> P.goal && cost == 5) under q
