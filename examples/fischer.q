/*
 * Mutual exclusion: never two processes in their critical sections.
 * EXPECT:SATISFIED
 */
A[] not (P(1).cs && P(2).cs) && not (P(1).cs && P(3).cs) && not (P(2).cs && P(3).cs)

/* Every process can enter its critical section. EXPECT:T */
E<> P(3).cs

/* The protocol never deadlocks. EXPECT:T */
A[] not deadlock

/*
 * Violated: process 3 does reach its critical section; the trace shows how.
 * EXPECT:FALSE
 */
A[] not P(3).cs
