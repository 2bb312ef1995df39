/* Learns the strategy Cheap that minimises the expected cost of reaching
   goal within time 10, choosing by the courier's location only (no clock
   in the observed features: "{} " after the arrow). */
strategy Cheap = minE(cost) [<=10] {Courier.location} -> {} : <> Courier.goal

/* Under Cheap every run takes the slow road: the mean cost is exactly 1,
   and the goal is reached with cost 1 in every run. */
E[<=10; 100](max: cost) under Cheap
Pr[<=10](<> Courier.goal && cost == 1) under Cheap

/* Minimising the arrival time takes the fast road: mean cost 5. */
strategy Quick = minE(x) [<=10] {Courier.location} -> {} : <> Courier.goal
E[<=10; 100](max: cost) under Quick

/* Maximising the cost takes the fast road too. */
strategy Dear = maxE(cost) [<=10] {Courier.location} -> {} : <> Courier.goal
E[<=10; 100](max: cost) under Dear

/* Symbolic queries under a learned strategy: NOT satisfied, then
   satisfied, since Cheap never takes the fast road. */
E<> Courier.goal && cost == 5 under Cheap
A[] (Courier.goal imply cost == 1) under Cheap

/* Writes Cheap as a JSON strategy document to cheap.json in the working
   folder, reads it back as Loaded (naming the same features), and Loaded
   plays as Cheap did. */
saveStrategy("cheap.json", Cheap)
strategy Loaded = loadStrategy {Courier.location} -> {} ("cheap.json")
E[<=10; 100](max: cost) under Loaded

/* Without a strategy: the mean cost 3 lies in the interval. */
E[<=10; 100](max: cost)
