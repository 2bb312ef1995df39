strategy z = control: A<> P.goal
strategy i = minE(cost) [<=10] : <> P.goal imitate z
strategy n = minE(cost) [<=10] : <> P.goal && cost > 7
Pr[<=10](<> P.goal && cost == 1)
