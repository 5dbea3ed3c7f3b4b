-- A small POS database's rows, after demo/schema_sqlite.sql: a few customers
-- and the calls that just came in.
INSERT INTO Entities (Name, CustomData) VALUES
  ('Ayşe Yılmaz', '{"Phone":"05321234567","Address":"Moda Cd. 12, Kadıköy"}'),
  ('Mehmet Öztürk', '{"Phone":"02165550101","Address":"Bağdat Cd. 300"}'),
  ('Ğülşen İşçi', '{"Phone":"05449876543","Address":"Şişli"}');
INSERT INTO Tasks (Name, CustomData, StartDate) VALUES
  ('', '{"Source":"Zorvik","Line":"1","V":"05321234567"}', '2026-12-12 12:01:15'),
  ('', '{"Source":"Zorvik","Line":"2","V":"02165550101"}', '2026-12-12 12:03:40'),
  ('', '{"Source":"Zorvik","Line":"1","V":"05550000000"}', '2026-12-12 12:07:02'),
  ('Table 4', '{"Source":"Waiter"}', '2026-12-12 12:08:00');
