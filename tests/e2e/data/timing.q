E<> Receiver.got
E<> Sender.sent && x < 2
A[] Sender.sent imply x >= 2
E<> Sender.idle && x > 4
A[] n <= 1
E<> Sender.stuck && x == 10
E<> Sender.stuck && x > 10
E<> Receiver.late && Sender.sent
A[] not deadlock
E<> deadlock
