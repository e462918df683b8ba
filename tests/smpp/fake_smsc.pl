#!/usr/bin/perl
# A scripted SMPP 3.4 SMS centre for tests and benchmarks, on Net::SMPP
# (Debian's libnet-smpp-perl): it answers binds, submit_sm, enquire_link and
# unbind, logs every PDU it answers as a JSON line, and on request refuses
# numbers, throttles, drops the connection, and sends delivery receipts and
# mobile-originated messages. One process, one thread, IO::Select.
#
# Net::SMPP's own read path blocks and reads a PDU in two system calls, which
# is too slow for a window of 100; so the sockets are read raw and framed
# here, and Net::SMPP decodes the bodies (bind, submit_sm, TLVs). Answers are
# packed here into a buffer per connection that is written when the socket
# takes it, so that a slow reader never blocks the centre.
use strict;
use warnings;
use Encode ();
use Errno qw(EAGAIN EWOULDBLOCK EINTR);
use Getopt::Long qw(GetOptions);
use IO::Handle;
use IO::Select;
use Net::SMPP;
use POSIX qw(strftime);
use Socket qw(SOL_SOCKET SO_SNDBUF IPPROTO_TCP TCP_NODELAY);
use Time::HiRes qw(time);

my (%opt, @refuse, @receipt_fail, @receipt_expire, @mo);
GetOptions(
    'port-file=s'        => \$opt{port_file},
    'log=s'              => \$opt{log},
    'stop-file=s'        => \$opt{stop_file},
    'system-id=s'        => \$opt{system_id},
    'password=s'         => \$opt{password},
    'refuse=s'           => \@refuse,
    'throttle-at=i'      => \$opt{throttle_at},
    'throttle-count=i'   => \$opt{throttle_count},
    'queue-full-at=i'    => \$opt{queue_full_at},
    'queue-full-count=i' => \$opt{queue_full_count},
    'drop-after=i'       => \$opt{drop_after},
    'nack-at=i'          => \$opt{nack_at},
    'nack-status=s'      => \$opt{nack_status},
    'receipts'           => \$opt{receipts},
    'receipt-fail=s'     => \@receipt_fail,
    'receipt-expire=s'   => \@receipt_expire,
    'receipt-delay-ms=i' => \$opt{receipt_delay_ms},
    'mo=s'               => \@mo,
    'mo-to=s'            => \$opt{mo_to},
    'mo-delay-ms=i'      => \$opt{mo_delay_ms},
    'first-id=s'         => \$opt{first_id},
) or die "fake_smsc.pl: bad options\n";
die "fake_smsc.pl: --port-file and --log are needed\n" unless $opt{port_file} && $opt{log};

sub status_value {
    my ($text) = @_;
    die "fake_smsc.pl: bad status '$text'\n" unless defined $text && $text =~ /^(0x[0-9a-fA-F]+|\d+)$/;
    return $text =~ /^0x/i ? hex($text) : int($text);
}

my %refuse;
for (@refuse) {
    my ($number, $status) = /^([^=]+)=(.+)$/ or die "fake_smsc.pl: --refuse NUMBER=STATUS\n";
    $refuse{$number} = status_value($status);
}
my %receipt_fail;
for (@receipt_fail) {
    my ($number, $err) = /^([^=]+)=(\d+)$/ or die "fake_smsc.pl: --receipt-fail NUMBER=ERR\n";
    $receipt_fail{$number} = $err;
}
my %receipt_expire = map { $_ => 1 } @receipt_expire;
my @mo_messages;
for (@mo) {
    my ($from, $text) = /^([^=]+)=(.*)$/s or die "fake_smsc.pl: --mo FROM=TEXT\n";
    push @mo_messages, [$from, Encode::decode('UTF-8', $text)];
}
my $nack_status = defined $opt{nack_status} ? status_value($opt{nack_status}) : 0x03;
my $receipt_delay = ($opt{receipt_delay_ms} // 0) / 1000;
my $mo_delay = ($opt{mo_delay_ms} // 0) / 1000;

# Message ids: ten upper-case hex digits counting up; by default the start
# comes from the clock and the process id, so that a centre started again in
# the same test does not hand out the ids of the one before.
my $next_id = defined $opt{first_id} ? hex($opt{first_id})
    : ((int(time()) % 4096) * 2**28) + (($$ % 16) * 2**24) + 1;

use constant {
    GENERIC_NACK => 0x80000000, BIND_RECEIVER => 0x00000001, BIND_TRANSMITTER => 0x00000002,
    SUBMIT_SM => 0x00000004, DELIVER_SM => 0x00000005, UNBIND => 0x00000006, BIND_TRANSCEIVER => 0x00000009,
    ENQUIRE_LINK => 0x00000015, RESP => 0x80000000,
    ESME_RINVCMDLEN => 0x02, ESME_RINVCMDID => 0x03, ESME_RINVBNDSTS => 0x04, ESME_RALYBND => 0x05,
    ESME_RINVPASWD => 0x0E, ESME_RMSGQFUL => 0x14, ESME_RTHROTTLED => 0x58,
    MAX_PDU => 65536,
};
my %bind_name = (BIND_RECEIVER, 'bind_receiver', BIND_TRANSMITTER, 'bind_transmitter',
                 BIND_TRANSCEIVER, 'bind_transceiver');

# --- log ---------------------------------------------------------------------

open(my $log, '>>', $opt{log}) or die "fake_smsc.pl: cannot open $opt{log}: $!\n";
binmode $log;
my $log_pending = '';

sub uescape {
    my ($c) = @_;
    return sprintf('\\u%04x', $c) if $c < 0x10000;
    $c -= 0x10000;
    return sprintf('\\u%04x\\u%04x', 0xD800 + ($c >> 10), 0xDC00 + ($c & 0x3FF));
}

sub jstr {
    my ($s) = @_;
    $s = '' unless defined $s;
    # Bytes from the wire: anything outside printable ASCII is escaped, so
    # that every line is valid JSON whatever a client sends.
    $s =~ s/([\\"])/\\$1/g;
    $s =~ s/([^\x20-\x7e])/uescape(ord($1))/ge;
    return "\"$s\"";
}

# log_line(key => value, ...): values that are plain integers are written as
# numbers, the rest as strings; a key named in %as_string stays a string.
my %as_string = map { $_ => 1 } qw(dest src id sm from to text system_id payload body address_range system_type);
sub log_line {
    my @pairs = @_;
    my @fields;
    while (@pairs) {
        my ($k, $v) = splice(@pairs, 0, 2);
        my $value = (!$as_string{$k} && defined $v && $v =~ /^-?\d+$/) ? $v : jstr($v);
        push @fields, "\"$k\":$value";
    }
    $log_pending .= '{' . join(',', @fields) . "}\n";
}

# Written before any answer goes out, so that a line is in the log by the
# time its client holds the answer; whole lines only.
sub flush_log {
    return if $log_pending eq '';
    my $off = 0;
    while ($off < length $log_pending) {
        my $n = syswrite($log, $log_pending, length($log_pending) - $off, $off);
        if (!defined $n) {
            next if $! == EINTR;
            die "fake_smsc.pl: log write failed: $!\n";
        }
        $off += $n;
    }
    $log_pending = '';
}

# --- PDUs --------------------------------------------------------------------

sub pdu {
    my ($cmd, $status, $seq, $body) = @_;
    $body = '' unless defined $body;
    return pack('NNNN', 16 + length($body), $cmd, $status, $seq) . $body;
}

sub tlv {
    my ($tag, $value) = @_;
    return pack('nn', $tag, length $value) . $value;
}

sub stamp { return strftime('%y%m%d%H%M', localtime($_[0])) }

# --- state -------------------------------------------------------------------

my $listener = Net::SMPP->new_listen('127.0.0.1', port => 0, listen => 16)
    or die "fake_smsc.pl: cannot listen: $!\n";
$listener->blocking(0);
# IO::Socket's accept waits for its timeout when nothing is pending.
$listener->timeout(0);
my $port = $listener->sockport;

my $select = IO::Select->new($listener);
my %conns;          # fileno => connection
my $conn_count = 0;
my $submits_read = 0;
my $accepted = 0;
my $dropped = 0;
my ($throttle_left, $queue_full_left) = (0, 0);
my $mo_started = 0;
$throttle_left = $opt{throttle_count} // 0 if defined $opt{throttle_at} && $opt{throttle_at} == 0;
$queue_full_left = $opt{queue_full_count} // 0 if defined $opt{queue_full_at} && $opt{queue_full_at} == 0;
# Deliveries (receipts and MO) not yet answered with status 0: those to send,
# in order of when they are due, and those sent and not yet answered, by
# connection and sequence number. A delivery is
# { kind, id, src, src_ton, src_npi, dest, dest_ton, dest_npi, esm, dcs, sm, due, attempt }.
my @pending;
my %inflight; # fileno => { seq => delivery }

sub schedule {
    my ($d, $due) = @_;
    $d->{due} = $due;
    my ($lo, $hi) = (0, scalar @pending);
    while ($lo < $hi) {
        my $mid = int(($lo + $hi) / 2);
        if ($pending[$mid]{due} <= $due) { $lo = $mid + 1 } else { $hi = $mid }
    }
    splice(@pending, $lo, 0, $d);
}

sub new_conn {
    my ($sock) = @_;
    $sock->blocking(0);
    setsockopt($sock, IPPROTO_TCP, TCP_NODELAY, 1);
    my $c = { sock => $sock, n => ++$conn_count, in => '', out => '', bound => '', seq => 0,
              state => 'open', ending => 'server', since => time() };
    $conns{fileno $sock} = $c;
    $select->add($sock);
    log_line(ev => 'connect', conn => $c->{n});
    return $c;
}

sub close_conn {
    my ($c, $why) = @_;
    return if $c->{state} eq 'closed';
    my $fd = fileno $c->{sock};
    log_line(ev => 'close', conn => $c->{n}, by => $why);
    $select->remove($c->{sock});
    close $c->{sock};
    delete $conns{$fd};
    $c->{state} = 'closed';
    # What this connection was sent and did not answer goes again to the
    # next bind.
    my $sent = delete $inflight{$fd} || {};
    my $now = time();
    schedule($sent->{$_}, $now) for sort { $a <=> $b } keys %$sent;
}

sub write_out {
    my ($c) = @_;
    flush_log();
    while (length $c->{out}) {
        my $n = syswrite($c->{sock}, $c->{out});
        if (!defined $n) {
            next if $! == EINTR;
            return 1 if $! == EAGAIN || $! == EWOULDBLOCK;
            close_conn($c, $c->{state} eq 'open' ? 'error' : $c->{ending});
            return 0;
        }
        substr($c->{out}, 0, $n, '');
    }
    if ($c->{state} eq 'dropping') {
        # The answers are out: end the stream and wait for the client to
        # close, discarding what it sends, so that the close does not reset
        # the connection under answers still unread on its side.
        shutdown($c->{sock}, 1);
        $c->{state} = 'draining';
        $c->{since} = time();
    }
    return 1;
}

sub receiver_conn {
    my ($best);
    for my $c (values %conns) {
        next unless $c->{state} eq 'open' && ($c->{bound} eq 'bind_transceiver' || $c->{bound} eq 'bind_receiver');
        $best = $c if !$best || $c->{bound_at} > $best->{bound_at};
    }
    return $best;
}

sub send_due {
    return unless @pending;
    my $now = time();
    return if $pending[0]{due} > $now;
    my $c = receiver_conn() or return;
    my $fd = fileno $c->{sock};
    while (@pending && $pending[0]{due} <= $now) {
        my $d = shift @pending;
        my $seq = ++$c->{seq};
        my $body = pack('Z*CCZ*CCZ*CCCZ*Z*CCCCC', '', $d->{src_ton}, $d->{src_npi}, $d->{src},
                        $d->{dest_ton}, $d->{dest_npi}, $d->{dest}, $d->{esm}, 0, 0, '', '', 0, 0,
                        $d->{dcs}, 0, length $d->{sm}) . $d->{sm};
        if ($d->{kind} eq 'receipt') {
            $body .= tlv(0x001E, $d->{id} . "\0") . tlv(0x0427, pack('C', $d->{state}));
        }
        $c->{out} .= pdu(DELIVER_SM, 0, $seq, $body);
        $inflight{$fd}{$seq} = $d;
        $d->{attempt}++;
        if ($d->{kind} eq 'receipt') {
            log_line(ev => 'deliver', kind => 'receipt', conn => $c->{n}, seq => $seq, id => $d->{id},
                     src => $d->{src}, dest => $d->{dest}, stat => $d->{stat}, state => $d->{state},
                     attempt => $d->{attempt}, sm => unpack('H*', $d->{sm}));
        } else {
            log_line(ev => 'deliver', kind => 'mo', conn => $c->{n}, seq => $seq, src => $d->{src},
                     dest => $d->{dest}, dcs => $d->{dcs}, attempt => $d->{attempt}, text => $d->{text},
                     sm => unpack('H*', $d->{sm}));
        }
    }
    write_out($c);
}

sub queue_receipt {
    my ($s, $id, $submitted) = @_;
    my ($stat, $state, $err, $dlvrd) = ('DELIVRD', 2, '000', '001');
    if (exists $receipt_fail{$s->{destination_addr}}) {
        ($stat, $state, $dlvrd) = ('UNDELIV', 5, '000');
        $err = sprintf('%03d', $receipt_fail{$s->{destination_addr}});
    } elsif ($receipt_expire{$s->{destination_addr}}) {
        ($stat, $state, $dlvrd) = ('EXPIRED', 3, '000');
    }
    my $due = $submitted + $receipt_delay;
    my $sm = sprintf('id:%s sub:001 dlvrd:%s submit date:%s done date:%s stat:%s err:%s text:',
                     $id, $dlvrd, stamp($submitted), stamp($due), $stat, $err);
    schedule({ kind => 'receipt', id => $id, stat => $stat, state => $state,
                    src => $s->{destination_addr}, src_ton => $s->{dest_addr_ton}, src_npi => $s->{dest_addr_npi},
                    dest => $s->{source_addr}, dest_ton => $s->{source_addr_ton},
                    dest_npi => $s->{source_addr_npi}, esm => 0x04, dcs => 0, sm => $sm }, $due);
}

sub queue_mo {
    my ($c) = @_;
    return if $mo_started++;
    my $to = defined $opt{mo_to} ? $opt{mo_to} : ($c->{address_range} ne '' ? $c->{address_range} : '10690000');
    for my $m (@mo_messages) {
        my ($from, $text) = @$m;
        schedule({ kind => 'mo', src => $from, src_ton => 1, src_npi => 1, dest => $to, dest_ton => 0,
                   dest_npi => 1, esm => 0, dcs => 8, text => $text,
                   sm => Encode::encode('UTF-16BE', $text) }, time() + $mo_delay);
    }
}

sub on_bind {
    my ($c, $cmd, $seq, $body) = @_;
    my $p = { data => $body };
    Net::SMPP::decode_bind($p, $c->{sock});
    my $status = 0;
    if ($c->{bound} ne '') {
        $status = ESME_RALYBND;
    } elsif ((defined $opt{system_id} && ($p->{system_id} // '') ne $opt{system_id})
             || (defined $opt{password} && ($p->{password} // '') ne $opt{password})) {
        $status = ESME_RINVPASWD;
    }
    log_line(ev => 'bind', conn => $c->{n}, seq => $seq, cmd => $bind_name{$cmd}, system_id => $p->{system_id},
             system_type => $p->{system_type}, interface_version => $p->{interface_version},
             addr_ton => $p->{addr_ton}, addr_npi => $p->{addr_npi}, address_range => $p->{address_range},
             status => $status);
    $c->{out} .= pdu($cmd | RESP, $status, $seq, $status ? '' : pack('Z*', 'fake_smsc'));
    return if $status;
    $c->{bound} = $bind_name{$cmd};
    $c->{bound_at} = time();
    $c->{address_range} = $p->{address_range} // '';
    queue_mo($c) if $cmd != BIND_TRANSMITTER;
}

# Answers one submit_sm; false when the connection is to drop now.
sub on_submit {
    my ($c, $seq, $body) = @_;
    my $s = { data => $body };
    my $len = eval { Net::SMPP::decode_submit_v34($s) };
    if (!defined $len || $len > length $body || !defined $s->{data_coding}) {
        log_line(ev => 'malformed', conn => $c->{n}, seq => $seq, cmd => SUBMIT_SM, body => unpack('H*', $body));
        $c->{out} .= pdu(GENERIC_NACK, ESME_RINVCMDLEN, $seq);
        return 1;
    }
    Net::SMPP::decode_optional_params($s, $len) if $len < length $body;
    $submits_read++;
    my ($status, $nack) = (0, 0);
    if ($c->{bound} eq '' || $c->{bound} eq 'bind_receiver') {
        $status = ESME_RINVBNDSTS;
    } elsif (defined $opt{nack_at} && $submits_read == $opt{nack_at}) {
        ($status, $nack) = ($nack_status, 1);
    } elsif ($throttle_left > 0) {
        $throttle_left--;
        $status = ESME_RTHROTTLED;
    } elsif ($queue_full_left > 0) {
        $queue_full_left--;
        $status = ESME_RMSGQFUL;
    } elsif (exists $refuse{$s->{destination_addr}}) {
        $status = $refuse{$s->{destination_addr}};
    }
    my @fields = (ev => 'submit', conn => $c->{n}, seq => $seq,
                  dest => $s->{destination_addr}, dest_ton => $s->{dest_addr_ton}, dest_npi => $s->{dest_addr_npi},
                  src => $s->{source_addr}, src_ton => $s->{source_addr_ton}, src_npi => $s->{source_addr_npi},
                  esm => $s->{esm_class}, dcs => $s->{data_coding}, reg => $s->{registered_delivery},
                  sm => unpack('H*', $s->{short_message} // ''));
    push @fields, (payload => unpack('H*', $s->{message_payload})) if defined $s->{message_payload};
    push @fields, (status => $status);
    if ($nack) {
        log_line(@fields, nack => 1);
        $c->{out} .= pdu(GENERIC_NACK, $status, $seq);
        return 1;
    }
    if ($status) {
        log_line(@fields);
        $c->{out} .= pdu(SUBMIT_SM | RESP, $status, $seq);
        return 1;
    }
    my $id = sprintf('%010X', $next_id++ % 2**40);
    log_line(@fields, id => $id);
    $c->{out} .= pdu(SUBMIT_SM | RESP, 0, $seq, pack('Z*', $id));
    $accepted++;
    queue_receipt($s, $id, time()) if $opt{receipts} && ($s->{registered_delivery} & 1);
    $throttle_left = $opt{throttle_count} // 0 if defined $opt{throttle_at} && $accepted == $opt{throttle_at};
    $queue_full_left = $opt{queue_full_count} // 0 if defined $opt{queue_full_at} && $accepted == $opt{queue_full_at};
    if (defined $opt{drop_after} && !$dropped && $accepted == $opt{drop_after}) {
        $dropped = 1;
        log_line(ev => 'drop', conn => $c->{n}, after => $accepted, seq => $seq);
        $c->{ending} = 'drop';
        return 0;
    }
    return 1;
}

sub on_deliver_resp {
    my ($c, $status, $seq) = @_;
    my $fd = fileno $c->{sock};
    my $d = $inflight{$fd} ? delete $inflight{$fd}{$seq} : undef;
    log_line(ev => 'deliver_resp', conn => $c->{n}, seq => $seq, status => $status,
             $d ? (kind => $d->{kind}, defined $d->{id} ? (id => $d->{id}) : ()) : ());
    # Refused: sent again a second later, as an SMS centre does.
    schedule($d, time() + 1) if $d && $status != 0;
}

sub on_pdu {
    my ($c, $cmd, $status, $seq, $body) = @_;
    if ($cmd == SUBMIT_SM) {
        return on_submit($c, $seq, $body);
    } elsif ($bind_name{$cmd}) {
        on_bind($c, $cmd, $seq, $body);
    } elsif ($cmd == ENQUIRE_LINK) {
        log_line(ev => 'enquire_link', conn => $c->{n}, seq => $seq);
        $c->{out} .= pdu(ENQUIRE_LINK | RESP, 0, $seq);
    } elsif ($cmd == UNBIND) {
        log_line(ev => 'unbind', conn => $c->{n}, seq => $seq);
        $c->{out} .= pdu(UNBIND | RESP, 0, $seq);
        $c->{bound} = '';
        $c->{ending} = 'unbind';
        return 0;
    } elsif ($cmd == (DELIVER_SM | RESP)) {
        on_deliver_resp($c, $status, $seq);
    } elsif ($cmd == GENERIC_NACK) {
        # A client's refusal of a deliver_sm carries its sequence number.
        on_deliver_resp($c, $status || ESME_RINVCMDID, $seq);
    } elsif ($cmd & RESP) {
        log_line(ev => 'resp', conn => $c->{n}, seq => $seq, cmd => $cmd, status => $status);
    } else {
        log_line(ev => 'unknown', conn => $c->{n}, seq => $seq, cmd => $cmd);
        $c->{out} .= pdu(GENERIC_NACK, ESME_RINVCMDID, $seq);
    }
    return 1;
}

sub on_readable {
    my ($c) = @_;
    my $n = sysread($c->{sock}, $c->{in}, 262144, length $c->{in});
    if (!defined $n) {
        return if $! == EINTR || $! == EAGAIN || $! == EWOULDBLOCK;
        close_conn($c, $c->{state} eq 'open' ? 'error' : $c->{ending});
        return;
    }
    if ($n == 0) {
        close_conn($c, $c->{state} eq 'open' ? 'client' : $c->{ending});
        return;
    }
    if ($c->{state} ne 'open') {
        $c->{in} = '';
        return;
    }
    # Every whole PDU read so far is answered before anything is written.
    my $off = 0;
    my $total = length $c->{in};
    my $keep = 1;
    while ($keep && $total - $off >= 16) {
        my ($len, $cmd, $status, $seq) = unpack('NNNN', substr($c->{in}, $off, 16));
        if ($len < 16 || $len > MAX_PDU) {
            log_line(ev => 'malformed', conn => $c->{n}, seq => $seq, cmd => $cmd, length => $len);
            $c->{out} .= pdu(GENERIC_NACK, ESME_RINVCMDLEN, $seq);
            $c->{ending} = 'malformed';
            $keep = 0;
            last;
        }
        last if $total - $off < $len;
        $keep = on_pdu($c, $cmd, $status, $seq, substr($c->{in}, $off + 16, $len - 16));
        $off += $len;
    }
    if ($keep) {
        substr($c->{in}, 0, $off, '');
    } else {
        # An unbind, a drop or a stream that cannot be framed: nothing more
        # is read or answered on this connection.
        $c->{in} = '';
        $c->{state} = 'dropping';
    }
    send_due() if $keep;
    write_out($c) if $c->{state} ne 'closed';
}

# --- main loop ---------------------------------------------------------------

my $stop = 0;
$SIG{TERM} = $SIG{INT} = sub { $stop = 1 };
$SIG{PIPE} = 'IGNORE';
# Net::SMPP names the TLVs it knows and warns about the rest; a client may
# send any.
$SIG{__WARN__} = sub { print STDERR $_[0] unless $_[0] =~ /^Unknown tag/ };

log_line(ev => 'listen', port => $port);
flush_log();
{
    my $tmp = "$opt{port_file}.tmp";
    open(my $pf, '>', $tmp) or die "fake_smsc.pl: cannot write $tmp: $!\n";
    print $pf "$port\n";
    close $pf;
    rename($tmp, $opt{port_file}) or die "fake_smsc.pl: cannot write $opt{port_file}: $!\n";
}

my $last_stop_check = 0;
while (!$stop) {
    my $now = time();
    if ($now - $last_stop_check >= 0.1) {
        $last_stop_check = $now;
        last if defined $opt{stop_file} && -e $opt{stop_file};
    }
    my $wait = 0.1;
    if (@pending && receiver_conn()) {
        my $in = $pending[0]{due} - $now;
        $wait = $in < 0 ? 0 : $in if $in < $wait;
    }
    my $writers = IO::Select->new(map { $_->{sock} } grep { length $_->{out} } values %conns);
    my ($readable, $writable) = IO::Select::select($select, $writers, undef, $wait);
    for my $sock (@{ $readable || [] }) {
        if ($sock == $listener) {
            my $s = $listener->accept;
            new_conn($s) if $s;
            next;
        }
        my $c = $conns{fileno $sock} or next;
        on_readable($c);
    }
    for my $sock (@{ $writable || [] }) {
        my $c = $conns{fileno $sock} or next;
        write_out($c);
    }
    for my $c (values %conns) {
        close_conn($c, $c->{ending}) if $c->{state} eq 'draining' && time() - $c->{since} > 2;
    }
    send_due();
    flush_log();
}
for my $c (values %conns) {
    write_out($c) if $c->{state} ne 'closed';
    close_conn($c, 'server') if $c->{state} ne 'closed';
}
log_line(ev => 'stop');
flush_log();
exit 0;
