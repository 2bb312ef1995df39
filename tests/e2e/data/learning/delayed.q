strategy S = minE(cost) [<=10] {C.location} -> {} : <> C.goal
Pr[<=10](<> C.goal && cost == 1) under S
E[<=10; 100](max: cost) under S
