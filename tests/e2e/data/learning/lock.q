strategy s = minE(x) [<=10] : <> P.goal
