// Reachability and safety of the gate.
E<> Train(1).gone
/* EXPECT:T */
A[] count <= N
/* EXPECT:TRUE,10s,1GB */
Train(0).near --> Train(0).gone
A<> deadlock
A[] not deadlock
E<> energy > 1.0
Pr[<=100](<> Train(0).gone)
/* EXPECT:0.99 */
simulate[<=10]{count, energy}

strategy Go = control: A<> Train(0).gone
A[] count <= N under Go
E<> nosuch
sup: count
Pr[<=10](<> Train(0).gone) >= 0.5
E<> count > N under Gone
bounds{Train(0).near}: Train(0).t
