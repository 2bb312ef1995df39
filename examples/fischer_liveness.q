/* Liveness queries and bounds for Fischer's protocol (examples/fischer.xta). */

/* Holds: a process that asks for the lock announces itself, since req has
   the invariant x <= K and its only edge is enabled while x <= K. */
P(1).req --> P(1).wait
/* EXPECT:T */

/* Violated: a waiting process may find the lock taken by another one and go
   back to req, for ever. */
P(1).wait --> P(1).cs
/* EXPECT:F */

/* Violated: nothing forces process 1 out of A (A has no invariant). */
A<> P(1).cs
/* EXPECT:F */

/* Holds: there is a run on which process 1 never enters (it stays in A). */
E[] not P(1).cs
/* EXPECT:T */

/* Satisfied with the value 3: every process writes its own number into id. */
sup: id

/* Satisfied with the value 2: a process enters only once x > K = 2, and the
   bound is not reached (x > 2 is strict). */
inf{P(1).cs}: P(1).x
