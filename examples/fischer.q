/* Mutual exclusion: never two processes in their critical sections. */
A[] not (P(1).cs && P(2).cs) && not (P(1).cs && P(3).cs) && not (P(2).cs && P(3).cs)
/* EXPECT:T */

/* Every process can enter its critical section, process 3 for one. */
E<> P(3).cs
/* EXPECT:T */

/* The protocol never deadlocks. */
A[] not deadlock
/* EXPECT:T */

/* Violated: process 3 does reach its critical section. */
A[] not P(3).cs
/* EXPECT:F */
