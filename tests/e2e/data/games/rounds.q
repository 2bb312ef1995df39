control: A[ not E.crash U C.done ]
control: A[] not E.crash
E<> C.done
