#!/bin/sh
# fischer N: Fischer's mutual exclusion protocol for N processes
N=$1
cat <<EOT
// Fischer's protocol, $N processes.
const int N = $N;
const int K = 2;
typedef int[1,N] id_t;
int id;

process P(const id_t pid) {
    clock x;
    state A, req { x <= K }, wait, cs;
    init A;
    trans
        A -> req { guard id == 0; assign x = 0; },
        req -> wait { guard x <= K; assign x = 0, id = pid; },
        wait -> req { guard id == 0; assign x = 0; },
        wait -> cs { guard x > K && id == pid; },
        cs -> A { assign id = 0; };
}

system P;
EOT
