strategy cheap = minE(cost) [<=10] : <> P.goal
E[<=10; 2000](max: cost) under cheap
strategy dear = maxE(cost) [<=10] : <> P.goal
E[<=10; 2000](max: cost) under dear
