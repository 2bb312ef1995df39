strategy cheap = minE(cost) [<=10] {P.location} -> {} : <> P.goal
E<> P.goal && cost == 5 under cheap
E<> P.goal && cost == 1 under cheap
A[] !(P.goal && cost == 5) under cheap
E<> P.goal && cost == 5
