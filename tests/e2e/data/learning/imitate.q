strategy quick = minE(x) [<=10] : <> P.goal
strategy i = minE(cost) [<=10] : <> P.goal imitate quick
Pr[<=10](<> P.goal && cost == 1) under i
