/* Satisfied: both philosophers take their first fork, then nothing can move.
   With -t1 the verifier prints this shortest trace of two transitions. */
E<> deadlock

/* NOT satisfied, for the same reason; -t0 prints the run that deadlocks. */
A[] not deadlock

/* Satisfied: the forks keep the philosophers from eating at the same time. */
A[] not (Philosopher(0).eat && Philosopher(1).eat)

/* Satisfied: each philosopher can eat. */
E<> Philosopher(0).eat

/* NOT satisfied: in every deadlock both philosophers are hungry. */
E<> deadlock && Philosopher(0).think

/* Satisfied with the value 3: the invariant x <= 3 ends every meal. */
sup{Philosopher(0).eat}: Philosopher(0).x
