E<> P.l2 && Q.q1
sup{P.l0}: x
sup{P.l0 && x >= 1}: x
sup{P.l1}: x
inf{P.l1}: y
sup{P.l1}: y
inf{Q.q1}: y
sup{Q.q1 && P.l0 && y >= 1}: y
inf{P.l1 && Q.q1}: x
bounds{P.l0 && x > 1}: x
sup{Q.q0}: y
