{ C.idle, C.busy, n == 3, x >= 1, y >= 3 } control: A[ not E.crash U C.done ]
{ C.idle, C.busy, n == 3, x >= 1, y >= 3 } control: A[] not E.crash
