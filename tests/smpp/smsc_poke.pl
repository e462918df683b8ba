#!/usr/bin/perl
# A hand check of fake_smsc.pl with Net::SMPP's own client: binds, submits
# COUNT messages keeping WINDOW outstanding, answers every deliver_sm, and
# prints what came back and the rate. Not a test of the suite.
#
#   perl tests/smpp/fake_smsc.pl --port-file /tmp/p --log /tmp/l --receipts &
#   perl tests/smpp/smsc_poke.pl --port $(cat /tmp/p) --count 10000 --window 100
use strict;
use warnings;
use Encode ();
use Getopt::Long qw(GetOptions);
use Net::SMPP;
use Time::HiRes qw(time);

my %o = (host => '127.0.0.1', count => 1, window => 1, system_id => 'qunfa', password => 'pw',
         dest => '13800138000', text => 'hello', linger => 0.5, reg => 1);
GetOptions(\%o, 'host=s', 'port=i', 'system_id|system-id=s', 'password=s', 'count=i', 'window=i', 'dest=s',
           'text=s', 'linger=f', 'reg=i', 'ucs2', 'nack-receipts') or die "bad options\n";
die "--port is needed\n" unless $o{port};

my ($smpp, $resp) = Net::SMPP->new_transceiver($o{host}, port => $o{port}, system_id => $o{system_id},
                                                password => $o{password}, async => 0);
die "connect failed: $!\n" unless $smpp;
printf "bind: status 0x%02X\n", $resp->status;
exit 1 if $resp->status;

my ($sm, $dcs) = $o{ucs2} ? (Encode::encode('UTF-16BE', Encode::decode('UTF-8', $o{text})), 8) : ($o{text}, 0);
my ($sent, $answered, %status, $delivers) = (0, 0);
my $start = time();
my $outstanding = 0;
my $deadline;
while (1) {
    while ($sent < $o{count} && $outstanding < $o{window}) {
        my $dest = $o{count} > 1 ? sprintf('%s%05d', substr($o{dest}, 0, 6), $sent) : $o{dest};
        $smpp->submit_sm(destination_addr => $dest, short_message => $sm, data_coding => $dcs,
                         registered_delivery => $o{reg}, async => 1);
        $sent++;
        $outstanding++;
    }
    if ($answered >= $o{count}) {
        $deadline //= time() + $o{linger};
        last if time() > $deadline;
    }
    # The linger reads what comes after the last answer (receipts, MO).
    my $rin = '';
    vec($rin, fileno($smpp), 1) = 1;
    my $wait = $answered >= $o{count} ? $deadline - time() : 5;
    last if $wait <= 0;
    next unless select(my $rout = $rin, undef, undef, $wait);
    my $pdu = $smpp->read_pdu() or do { print "connection closed\n"; last };
    if ($pdu->{cmd} == 0x80000004 || $pdu->{cmd} == 0x80000000) {
        $answered++;
        $outstanding--;
        $status{sprintf('0x%02X', $pdu->{status})}++;
    } elsif ($pdu->{cmd} == 0x00000005) {
        $delivers++;
        my $text = $pdu->{data_coding} == 8 ? Encode::encode('UTF-8', Encode::decode('UTF-16BE', $pdu->{short_message}))
            : $pdu->{short_message};
        printf "deliver_sm esm 0x%02X from %s: %s%s\n", $pdu->{esm_class}, $pdu->{source_addr}, $text,
            defined $pdu->{receipted_message_id} ? sprintf(' [receipted_message_id %s, message_state %d]',
                $pdu->{receipted_message_id}, unpack('C', $pdu->{message_state} // "\0")) : ''
            if $delivers <= 5;
        $smpp->deliver_sm_resp(seq => $pdu->{seq}, message_id => '', status => $o{'nack-receipts'} ? 0x08 : 0);
    }
}
my $secs = time() - $start - ($deadline ? $o{linger} : 0);
printf "submitted %d, answered %d (%s), deliver_sm %d, %.0f submit_sm/s\n", $sent, $answered,
    join(' ', map { "$_: $status{$_}" } sort keys %status), $delivers // 0, $answered / ($secs > 0 ? $secs : 1);
$smpp->unbind(async => 1);
