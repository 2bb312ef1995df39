strategy cheap = minE(cost) [<=20] {P.location} -> {x} : <> P.goal
E[<=20; 100](max: cost) under cheap
strategy dear = maxE(cost) [<=20] {P.location} -> {x} : <> P.goal
E[<=20; 100](max: cost) under dear
E[<=20; 2000](max: cost)
