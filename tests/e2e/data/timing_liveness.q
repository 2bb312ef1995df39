A<> Sender.sent
Sender.idle --> Receiver.got
Receiver.got --> Sender.stuck
E[] Sender.idle
A<> Sender.stuck
