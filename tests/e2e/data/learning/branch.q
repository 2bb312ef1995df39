strategy dear = maxE(cost) [<=10] {P.location} -> {} : <> P.goal
Pr[<=10](<> P.goal && cost == 9) under dear
strategy cheap = minE(cost) [<=10] {P.location} -> {} : <> P.goal
Pr[<=10](<> P.goal && cost == 9) under cheap
