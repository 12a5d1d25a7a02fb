/*
 * Checks KaSocket and KaServerSocket against real kernel sockets: blocking mode, bound addresses,
 * error reports and the lifetime of descriptors. Failures show up as a line on stderr, in several
 * cases with flag() at 0, so the tests start the capture before they construct the object and read
 * both afterwards.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Loopback.h"

namespace {

using ::testing::HasSubstr;

// A port on which nothing listens: one the system just handed out and took back.
int freePort() {
  // Port 0 lets the system choose, and the choice is read back while the probe still exists.
  KaServerSocket probe(0);
  return localPort(probe.socketFD());
}

// Gives 1 when the other end has closed in an orderly way, which recv() reports as 0 bytes. A
// timeout, waiting data or a socket error gives 0. MSG_PEEK leaves any data in place for a later
// read.
int peerClosed(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, 1000) <= 0) return 0;
  char c;
  return recv(fd, &c, 1, MSG_PEEK) == 0;
}

TEST(Socket, ConnectedEndsAreNonBlocking) {
  Loopback link;
  ASSERT_NE(link.served, nullptr);
  EXPECT_EQ(link.client->flag(), 1);
  EXPECT_EQ(link.served->flag(), 1);
  EXPECT_TRUE(fcntl(link.client->socketFD(), F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(fcntl(link.served->socketFD(), F_GETFL) & O_NONBLOCK);
  char c;
  EXPECT_EQ(recv(link.client->socketFD(), &c, 1, 0), -1) << "a read with nothing there returns at once";
}

TEST(Socket, ARefusedConnectionIsReportedButLeavesTheFlagSet) {
  int port = freePort();
  testing::internal::CaptureStderr();
  KaSocket s("localhost", port);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("KaSocket: can't connect to server: Connection refused"));
  // A flag of 1 is therefore no proof of a connection; compare the unknown host below, which
  // clears it.
  EXPECT_EQ(s.flag(), 1);
}

TEST(Socket, AnUnknownHostIsReportedAndClearsTheFlag) {
  testing::internal::CaptureStderr();
  // The top-level domain "invalid" is reserved and does not resolve.
  KaSocket s("no-such-host.invalid", 5100);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("KaSocket: Connect() error"));
  EXPECT_EQ(s.flag(), 0);
  EXPECT_EQ(s.socketFD(), -1);
}

TEST(Socket, CloseTwiceClosesTheDescriptorOnce) {
  KaSocket s(open("/dev/null", O_RDONLY));
  int fd = s.socketFD();
  s.close();
  EXPECT_EQ(s.socketFD(), -1);
  int reused = open("/dev/null", O_RDONLY);  // most likely the same number
  s.close();
  // F_GETFD fails with -1 on a closed descriptor, which is how a second close of the old number
  // would show.
  EXPECT_NE(fcntl(reused, F_GETFD), -1)
      << "descriptor " << fd << " reused as " << reused << " was closed again";
  close(reused);
}

TEST(ServerSocket, ListensOnTheLoopbackAddressUnlessGivenAnother) {
  KaServerSocket loopback(0);
  KaServerSocket any("0.0.0.0", 0);
  struct sockaddr_in a;
  socklen_t length = sizeof(a);
  getsockname(loopback.socketFD(), reinterpret_cast<struct sockaddr*>(&a), &length);
  EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_LOOPBACK);
  // getsockname() overwrites the length with the size it used, so it is set again before the next
  // call.
  length = sizeof(a);
  getsockname(any.socketFD(), reinterpret_cast<struct sockaddr*>(&a), &length);
  EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_ANY);
  EXPECT_EQ(loopback.flag(), 1);
  EXPECT_EQ(any.flag(), 1);
}

TEST(ServerSocket, APortInUseIsReportedAndAcceptReturnsAtOnce) {
  KaServerSocket first(0);
  int port = localPort(first.socketFD());
  testing::internal::CaptureStderr();
  KaServerSocket second(port);
  // Done inside the capture, because the accept error is checked along with the bind error.
  KaSocket* accepted = second.accept();  // must not wait for a client
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(second.flag(), 0);
  EXPECT_EQ(accepted, nullptr);
  EXPECT_THAT(err, HasSubstr("KaServerSocket: can't bind local address: Address already in use"));
  EXPECT_THAT(err, HasSubstr("KaServerSocket: accept error"));
}

TEST(ServerSocket, AnAddressThatIsNoIPv4AddressIsReported) {
  testing::internal::CaptureStderr();
  KaServerSocket s("localhost:5200", 0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("KaServerSocket: can't bind local address"));
  EXPECT_EQ(s.flag(), 0);
}

TEST(ServerSocket, APortJustUsedBindsAgain) {
  int port;
  {
    Loopback link;
    port = localPort(link.server.socketFD());
    link.served->close();  // the server's end closes first and lingers in TIME_WAIT
    // Waits until the client has seen the close, so that the server's end is the one that closed
    // first. The old connection then still occupies the port, and a plain bind without address
    // reuse would fail.
    peerClosed(link.client->socketFD());
  }
  KaServerSocket again(port);
  EXPECT_EQ(again.flag(), 1);
}

TEST(ServerSocket, ASecondAcceptClosesTheFirstClientsConnection) {
  KaServerSocket server(0);
  int port = localPort(server.socketFD());
  KaSocket first("localhost", port);
  ASSERT_NE(server.accept(), nullptr);
  // Connects after the first client was accepted, so the next accept() can only return this
  // connection.
  KaSocket second("localhost", port);
  KaSocket* now = server.accept();
  ASSERT_NE(now, nullptr);
  // The server serves one client at a time: accepting the second ends the first, while the second
  // must carry data as usual.
  EXPECT_TRUE(peerClosed(first.socketFD()));
  EXPECT_EQ(send(second.socketFD(), "x", 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(waiting(now->socketFD()), 1);
}

}  // namespace
