/* Every request is answered before the next one. */
sat: Handshake
/* EXPECT:T */

/* The sender does wait for an answer. */
E<> S.waiting
/* EXPECT:T */
