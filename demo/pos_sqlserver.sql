-- The demo POS database on SQL Server, with the POS's own column types.
CREATE TABLE Entities (Id int IDENTITY PRIMARY KEY, Name nvarchar(255), CustomData nvarchar(max));
CREATE TABLE Tasks (Id int IDENTITY PRIMARY KEY, Name nvarchar(255), CustomData nvarchar(max), State nvarchar(255), StateLog nvarchar(255), StartDate datetime);
INSERT INTO Entities (Name, CustomData) VALUES (N'Ayşe Yılmaz', N'{"Phone":"05321234567","Address":"Moda Cd. 12, Kadıköy"}'), (N'Mehmet Öztürk', N'{"Phone":"02165550101","Address":"Bağdat Cd. 300"}'), (N'Ğülşen İşçi', N'{"Phone":"05449876543","Address":"Şişli"}');
INSERT INTO Tasks (Name, CustomData, StartDate) VALUES (N'', N'{"Source":"Zorvik","Line":"1","V":"05321234567"}', '2026-12-12T12:01:15'), (N'', N'{"Source":"Zorvik","Line":"2","V":"02165550101"}', '2026-12-12T12:03:40'), (N'', N'{"Source":"Zorvik","Line":"1","V":"05550000000"}', '2026-12-12T12:07:02'), (N'Table 4', N'{"Source":"Waiter"}', '2026-12-12T12:08:00');
